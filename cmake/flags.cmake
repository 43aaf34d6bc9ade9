# Warnings everywhere, as errors unless ZEGAR_WERROR is off; sanitizers and hardening by option.
add_compile_options(-Wall -Wextra -Wpedantic)
if(ZEGAR_WERROR)
  add_compile_options(-Werror)
endif()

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
    # Probe every page of a large frame or alloca, so that the stack cannot jump over its guard
    # page into another mapping. Windows needs no flag: its ABI already probes through
    # ___chkstk_ms for the same guard page.
    add_compile_options(-fstack-clash-protection)
    # Landing pads for indirect branches and the shadow-stack mark of Intel CET, which only x86
    # has. Windows checks no landing pads, so on MinGW they would be dead bytes.
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
      add_compile_options(-fcf-protection)
    endif()
  endif()
endif()
