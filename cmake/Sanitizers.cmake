# MQ_SANITIZER selects an instrumented build for the whole tree, third-party
# code included, so that reports are not lost in uninstrumented frames.
set(MQ_SANITIZER "none" CACHE STRING "Sanitizer build: none, address (ASan+UBSan) or thread (TSan)")
set_property(CACHE MQ_SANITIZER PROPERTY STRINGS none address thread)

if(MQ_SANITIZER STREQUAL "address")
  # Every UBSan report ends the process, except the vptr check's: those go
  # through the runtime's suppressions (UBSAN_OPTIONS halt_on_error=1 still
  # ends the process on any report not suppressed), because one of them is
  # raised inside WebKit (see tests/support/ubsan-system.supp).
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                      -fsanitize-recover=vptr)
  add_link_options(-fsanitize=address,undefined)
elseif(MQ_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT MQ_SANITIZER STREQUAL "none")
  message(FATAL_ERROR "MQ_SANITIZER must be none, address or thread, not '${MQ_SANITIZER}'")
endif()
