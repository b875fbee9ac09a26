# System libraries, all from Debian's packages (scripts/setup.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
find_package(OpenSSL REQUIRED)
pkg_check_modules(AVFORMAT REQUIRED IMPORTED_TARGET libavformat)
pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec)
pkg_check_modules(AVUTIL REQUIRED IMPORTED_TARGET libavutil)
pkg_check_modules(SWRESAMPLE REQUIRED IMPORTED_TARGET libswresample)
# FDK AAC (Debian's non-free) only for the tests and benchmarks, which hold
# the program's AAC against its decoder; the program does without it.
if(TOLVARIN_BUILD_TESTS OR TOLVARIN_BUILD_BENCH)
  pkg_check_modules(FDK_AAC REQUIRED IMPORTED_TARGET fdk-aac)
endif()
# GCR's prompter answers gnome-keyring's unlock prompts in the tests that run
# the real keyring daemon.
if(TOLVARIN_BUILD_TESTS)
  pkg_check_modules(GCR_BASE REQUIRED IMPORTED_TARGET gcr-base-3)
endif()
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
# Global shortcuts grab keys on a connection of their own.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
# Screenshots read the screen through the server's shared memory.
pkg_check_modules(XCB_SHM REQUIRED IMPORTED_TARGET xcb-shm)
pkg_check_modules(XRANDR REQUIRED IMPORTED_TARGET xrandr)
# On wlroots desktops a drag of the program's own panels follows the pointer
# through a surface of the desktop's layer shell (XWayland loses it).
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
# Markdown for shared pages: md4c, a reader whose time grows in step with the
# text whatever its shape, with GitHub's tables, strikethrough and task lists.
pkg_check_modules(MD4C REQUIRED IMPORTED_TARGET md4c)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
