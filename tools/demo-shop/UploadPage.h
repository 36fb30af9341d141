#pragma once
// The shop's picture upload page, "zep_vb_upload.asp": one multipart POST with
// web_sort and file1; the picture is saved under the shop's folder by a name the
// shop makes, and the page answers "OK!", or "No file!" for a missing file.

#include "HttpRequest.h"
#include "HttpResponse.h"
#include "ShopContext.h"

HttpResponse uploadPage(const HttpRequest &request, ShopContext &shop);
