// libstdc++ 12 opens <expected> only for compilers that announce the
// C++20 concepts level that clang 16 implements without announcing it.
#undef __cpp_concepts
#define __cpp_concepts 202002L
