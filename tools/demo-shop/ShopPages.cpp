/*
 * Registers the upload page and the two product pages with a shop under fixed names.
 */
#include "DemoShop.h"
#include "ProductPages.h"
#include "UploadPage.h"

using namespace Qt::StringLiterals;

void addStandardPages(DemoShop &shop)
{
    shop.addPage(u"zep_vb_upload.asp"_s, uploadPage);
    shop.addPage(u"Goods_All_A.asp"_s, productInfoPage());
    shop.addPage(u"Goods_All_B.asp"_s, productDataPage());
}
