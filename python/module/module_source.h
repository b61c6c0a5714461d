// The check that a source of the module was compiled with the casters every other source uses.
// Tested by building the module: a source compiled without values/binding_versions.h does not build.
#pragma once

// Every source of the module includes this header. The build reads
// values/binding_versions.h before each source (-include in
// python/CMakeLists.txt); a source compiled without it would convert
// containers, enums and segment lists with the binding library's own casters,
// differently from the rest of the module and from one version of the library
// to the next, and link as if nothing were wrong.
#ifndef TARVO_BINDING_VERSIONS_READ
#error "compile the module's sources with -include values/binding_versions.h (see python/CMakeLists.txt)"
#endif
