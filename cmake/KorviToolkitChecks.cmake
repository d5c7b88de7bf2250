# korvi_without_vptr_check(<target>...): the web engine's script library
# releases its own shared objects through the shared_ptr code a program
# exports; every object that may hold that first copy is built without the
# vptr check, which cannot see the engine's objects' types. The other checks stay.
function(korvi_without_vptr_check)
  if(NOT KORVI_SANITIZE)
    return()
  endif()
  foreach(target ${ARGN})
    if(TARGET ${target})
      target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
    endif()
  endforeach()
endfunction()

# korvi_with_toolkit_leak_list(<test target>...): the leak checker's list of the
# toolkit's and the web engine's lifelong caches lives beside the text drawing
# code; tests that draw no text of their own ask for it by name.
function(korvi_with_toolkit_leak_list)
  if(NOT KORVI_SANITIZE)
    return()
  endif()
  foreach(target ${ARGN})
    if(TARGET ${target})
      target_link_options(${target} PRIVATE -Wl,--undefined=__lsan_default_suppressions)
    endif()
  endforeach()
endfunction()
