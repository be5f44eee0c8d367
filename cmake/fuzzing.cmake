# The fuzz build: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer over the
# whole tree, so that a fault deep in a library of ours stops the harness that reached it.
option(CORVELLAN_FUZZ "Build the libFuzzer harnesses of tests/fuzz (needs clang)" OFF)
# Instruments the harnesses for llvm-cov instead of the sanitizers, to measure what a corpus reaches.
option(CORVELLAN_FUZZ_COVERAGE "Build the harnesses for coverage measurement (with CORVELLAN_FUZZ)" OFF)

if(CORVELLAN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CORVELLAN_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++-16)")
  endif()
  # libstdc++ 12 enables <expected> only for __cpp_concepts >= 202002L, which clang 16 does not
  # announce although it compiles everything <expected> uses.
  add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined)
  if(CORVELLAN_FUZZ_COVERAGE)
    add_compile_options(-fprofile-instr-generate -fcoverage-mapping -fsanitize=fuzzer-no-link)
    add_link_options(-fprofile-instr-generate)
  else()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  endif()
endif()
