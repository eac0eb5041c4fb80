# The Debian package (scripts/package.sh): CPack's DEB generator over the
# install rules. Library dependencies come from dpkg-shlibdeps; the programs
# the engine starts at run time are named here, because no library links them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellorplus)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillfern <vellorplus@quillfern.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The web processes run inside bubblewrap with their D-Bus through
# xdg-dbus-proxy; pages and the window need a Japanese font; the engine
# draws through EGL, which loads Mesa's drivers at run time; text fields are
# spell checked with an English dictionary.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "bubblewrap, xdg-dbus-proxy, fonts-noto-cjk, libegl-mesa0, libgl1-mesa-dri, hunspell-en-us")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small, fast web browser with a Japanese user interface")
set(CPACK_PACKAGE_DESCRIPTION [=[Vellor+ is a small desktop web browser built on GTK 3 and WebKitGTK.
Type an address and press Enter, move through pages with the toolbar and
keep ten favorites in a menu of their own. The window opens where it was
last closed. Pages run in the engine's sandbox.

Vellor+ は GTK 3 と WebKitGTK で作られた小さなウェブブラウザーです。
画面はすべて日本語で、ツールバーでページを移動し、10 件のお気に入りを
メニューから開けます。ウィンドウは前回閉じた位置に開きます。]=])
include(CPack)
