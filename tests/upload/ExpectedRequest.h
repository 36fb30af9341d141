/*
 * Builds one complete HTTP POST as raw bytes, with a multipart body of three parts: the category,
 * the file and the submit button. The body is put together first because its size goes into the
 * headers. The result is meant for an exact comparison, so header order, spelling and every line
 * end matter.
 */
#pragma once
// The upload request written out line by line, as the shop's page expects it,
// for comparing with what the engine writes.

#include <QByteArray>

// The request as the shop's page expects it, written out line by line.
inline QByteArray expectedRequest(const QByteArray &host, const QByteArray &gbkFile,
                                  const QByteArray &gbkCategory, const QByteArray &content)
{
    const QByteArray b = "---------------------------7d32b5e2406c6";
    // Category and file name go in unchanged, so the caller must have converted them to GBK
    // already. An empty category still gets its part, with an empty line as the value. The content
    // may hold zero bytes, as QByteArray carries its own length.
    const QByteArray body = b
                            + "\r\n"
                              "Content-Disposition: form-data; name=\"web_sort\"\r\n"
                              "\r\n"
                            + gbkCategory + "\r\n" + b
                            + "\r\n"
                              "Content-Disposition: form-data; name=\"file1\" filename=\""
                            + gbkFile
                            + "\"\r\n"
                              "Content-Type: application/octet-stream\r\n"
                              "\r\n"
                            + content + "\r\n" + b
                            + "\r\n"
                              "Content-Disposition: form-data; name=\"Submit\"\r\n"
                              "\r\n"
                              "\xcc\xe1\xbd\xbb\r\n"
                            + b
                            + "--\r\n"
                              "\r\n";
    // Content-Length counts the body alone, including the empty line after the closing boundary,
    // and not the headers or the blank line that ends them.
    return "POST /shop/zep_vb_upload.asp HTTP/1.1\r\n"
           "Accept: */*\r\n"
           "Referer: http://"
           + host
           + "/shop/zep_vb_upload.asp\r\n"
             "Accept-Language: zh-cn\r\n"
             "Content-Type: multipart/form-data; "
             "boundary=---------------------------7d32b5e2406c6\r\n"
             "Accept-Encoding: gzip, deflate\r\n"
             "Host: "
           + host
           + "\r\n"
             "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.1.4322)\r\n"
             "HTTP_UA_CPU: x86\r\n"
             "Connection: Keep-Alive\r\n"
             "Cache-Control: no-cache\r\n"
             "Content-Length: "
           + QByteArray::number(body.size())
           + "\r\n"
             "\r\n"
           + body;
}
