#pragma once

// One owner for each libxml2 handle in use, for the reply reader and the reference server alike. Only for sources
// that already include libxml2: no public header of ours carries it.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>

namespace xml {

struct Libera
{
    void operator()(xmlDoc* d) const noexcept { xmlFreeDoc(d); }
    void operator()(xmlParserCtxt* c) const noexcept { xmlFreeParserCtxt(c); }
    void operator()(xmlChar* t) const noexcept { xmlFree(t); }
};

using DocPtr = std::unique_ptr<xmlDoc, Libera>;
using ContextoPtr = std::unique_ptr<xmlParserCtxt, Libera>;
using TextoPtr = std::unique_ptr<xmlChar, Libera>;

} // namespace xml
