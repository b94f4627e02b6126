#pragma once

// One owner for each libxml2 handle in use, for the reply reader and the reference server alike. Only for sources
// that already include libxml2: no public header of ours carries it.

#include <cstddef>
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

// Bytes of names a reading may keep in libxml2's dictionary before it fails. A reply of the service holds a few dozen
// names; libxml2's own limit (10 MB of strings) cost more memory than the reply was long. The dictionary grows in
// blocks of 1,000, 4,000 and 16,000 bytes and refuses a block once the ones it has pass the limit, so this keeps
// about 21 KB of names (or one name of up to 50,000 bytes after 5 KB of them).
inline constexpr std::size_t kLimiteNomes = 10000;

} // namespace xml
