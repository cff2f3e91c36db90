// PageId: the number of a page in the page cache. Tree nodes, the META page
// (tree name to root) and the COUNTER page (the id generator) each live in
// one page. Id 0 is the META page and never a tree node, which is why records
// can store an absent page id as 0.
#pragma once

#include <cstdint>

namespace vellum {

using PageId = uint64_t;

}  // namespace vellum
