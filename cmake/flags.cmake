# Warnings as errors everywhere; sanitizers and hardening by option.
add_compile_options(-Wall -Wextra -Wpedantic -Werror)

if(ZEGAR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ZEGAR_HARDEN)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  add_compile_options(-fstack-protector-strong -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  if(NOT WIN32)
    add_link_options(-Wl,-z,relro,-z,now)
  endif()
endif()
