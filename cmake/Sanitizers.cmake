# TB_SANITIZE: "" | address | thread. Applied to every target of the build.
set(TB_SANITIZE "" CACHE STRING "Sanitizer: address (with undefined) or thread")

if(TB_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TB_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # Qt's own QMutex is invisible to TSan; our locker announces it (see mutex_locker.h).
  add_compile_definitions(TB_TSAN=1)
elseif(NOT TB_SANITIZE STREQUAL "")
  message(FATAL_ERROR "Unknown TB_SANITIZE value '${TB_SANITIZE}'")
endif()
