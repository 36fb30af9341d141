#pragma once
// The shop's two pages around the upload: the product-information page
// "Goods_All_A.asp" (step 1) and the product-data page "Goods_All_B.asp"
// (step 3). Both speak gb2312, as a shop of this kind does.

#include "DemoShop.h"

// Where the answer to a submitted product-information page carries its
// success text; the other styles let tests show what does not count.
enum class ProductAnswer {
    Body,    // in the body of the answer page
    InFrame, // only inside a frame of the answer page
    Ascii,   // in the body, with ASCII exclamation marks
};

// GET: the form "myform" with the field "productcontent" and the description
// frame "message"; POST: saves the submitted fields (DIR/product-info.txt) and
// answers with the success page.
DemoShop::Page productInfoPage(ProductAnswer answer = ProductAnswer::Body);

// The pictures received so far with their categories, and the last product
// information submitted. "?picture=NAME" serves one received picture.
DemoShop::Page productDataPage();
