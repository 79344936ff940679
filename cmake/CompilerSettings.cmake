# Compiler flags shared by every target of ours (JUCE's own module code keeps JUCE's flags).

if(CMAKE_CXX_COMPILER_LAUNCHER STREQUAL "")
  unset(CMAKE_CXX_COMPILER_LAUNCHER)
endif()
find_program(KEZ_CCACHE ccache)
if(KEZ_CCACHE AND NOT DEFINED CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${KEZ_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KEZ_CCACHE})
endif()

set(CMAKE_CXX_FLAGS_RELEASE "-O3 -DNDEBUG")

# ISO C++ mode turns contraction off; the hot kernels want fused multiply-adds where the core has them.
add_compile_options(-ffp-contract=fast)

# x86-64 instruction-set level: v3 (AVX2, FMA) when the configuring machine has it.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  set(kez_default_isa baseline)
  if(EXISTS /proc/cpuinfo)
    file(READ /proc/cpuinfo kez_cpuinfo)
    if(kez_cpuinfo MATCHES " avx2" AND kez_cpuinfo MATCHES " fma")
      set(kez_default_isa v3)
    endif()
  endif()
  set(KEZ_ISA_LEVEL ${kez_default_isa} CACHE STRING "x86-64 instruction-set level: baseline, v2 or v3")
  set_property(CACHE KEZ_ISA_LEVEL PROPERTY STRINGS baseline v2 v3)
  if(KEZ_ISA_LEVEL STREQUAL "v2" OR KEZ_ISA_LEVEL STREQUAL "v3")
    add_compile_options(-march=x86-64-${KEZ_ISA_LEVEL})
  elseif(NOT KEZ_ISA_LEVEL STREQUAL "baseline")
    message(FATAL_ERROR "KEZ_ISA_LEVEL must be baseline, v2 or v3")
  endif()
endif()

if(KEZ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every object of a fuzz build, JUCE's parsers included, reports coverage to the fuzzer and runs
# under AddressSanitizer and UndefinedBehaviorSanitizer; the targets link the fuzzer's main. The list
# of JUCE's exceptions is given under the option's older name, the one ccache reads the list for.
if(KEZ_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all
                      -fsanitize-blacklist=${PROJECT_SOURCE_DIR}/fuzz/juce_ubsan.ignore)
  add_link_options(-fsanitize=address,undefined)
endif()

# Data races between the message, host and audio threads; JUCE's modules are instrumented too, so
# that their locks and atomics are seen.
if(KEZ_TSAN)
  if(KEZ_SANITIZE OR KEZ_FUZZ)
    message(FATAL_ERROR "KEZ_TSAN cannot be combined with KEZ_SANITIZE or KEZ_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
endif()

# Warnings for our own code only (JUCE's module sources keep JUCE's flags).
set(KEZ_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
                      -Woverloaded-virtual -Wnull-dereference)
function(kez_set_warnings target)
  target_compile_options(${target} PRIVATE ${KEZ_WARNING_FLAGS})
endfunction()
function(kez_set_source_warnings)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${KEZ_WARNING_FLAGS}")
endfunction()

# Activations must round exactly as written: no fused multiply-adds in these sources.
function(kez_no_fp_contract)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
endfunction()
