#include "htmlview/BodySearch.h"

#include "htmlview/HtmlView.h"

using namespace Qt::StringLiterals;

namespace BodySearch {

// Kept on the window of the scripts' own world, which the page cannot see and
// which a new document replaces. Every change that can alter the body's
// inner HTML is a mutation of the document (nodes, text, attributes), except
// one inside a template's content, which no observer of the document sees:
// while the body holds a template, each ask reads the body again.
QString script(const QString &text)
{
    return u"var t="_s + HtmlView::scriptString(text)
           + uR"(;var k='kestroBodySearch',s=window[k],b=document.body;
if(!b)return null;
if(!s||s.doc!==document||s.text!==t){
s={doc:document,text:t,body:null,dirty:true,found:false,
templates:document.getElementsByTagName('template')};
s.watch=new MutationObserver(function(){s.dirty=true;});
s.watch.observe(document,{childList:true,subtree:true,characterData:true,attributes:true});
window[k]=s;}
if(s.watch.takeRecords().length)s.dirty=true;
if(s.dirty||s.body!==b||s.templates.length){s.dirty=false;s.body=b;
s.found=b.innerHTML.indexOf(t)>=0;}
return s.found;)"_s;
}

} // namespace BodySearch
