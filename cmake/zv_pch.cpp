// The one source of the targets that make the shared precompiled headers
// (cmake/zv_build_cost.cmake): a target needs a source, the header is made
// beside it.
