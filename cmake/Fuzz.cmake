# The fuzzing build: clang's libFuzzer drives the targets of tests/fuzz, and
# every library they link is built with the fuzzer's coverage counters and with
# AddressSanitizer + UndefinedBehaviorSanitizer, so a fault deep in the project's
# code stops the run with the input that caused it.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KESTRO_FUZZ=ON needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
