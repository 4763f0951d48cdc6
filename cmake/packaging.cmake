# Installation layout beyond the program and its resources, and the Debian
# package built from it by CPack (`make package`).

set(HUSHGATE_PACKAGE_MAINTAINER "Hushgate developers <support@hushgate.app>"
    CACHE STRING "The Maintainer field of the Debian package")


# Manual pages and the package's documents are installed compressed, as Debian
# policy asks; gzip -n keeps the archive reproducible.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(hushgate_compressed_docs)
foreach(doc man/hushgate.1 man/hushgatectl.1 packaging/changelog)
  get_filename_component(doc_name ${doc} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/compressed/${doc_name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed
    COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_SOURCE_DIR}/${doc} > ${compressed}
    DEPENDS ${CMAKE_SOURCE_DIR}/${doc} VERBATIM)
  list(APPEND hushgate_compressed_docs ${compressed})
endforeach()
add_custom_target(hushgate_docs ALL DEPENDS ${hushgate_compressed_docs})
install(FILES ${CMAKE_BINARY_DIR}/compressed/hushgate.1.gz ${CMAKE_BINARY_DIR}/compressed/hushgatectl.1.gz
        DESTINATION share/man/man1)
install(FILES ${CMAKE_BINARY_DIR}/compressed/changelog.gz packaging/copyright DESTINATION share/doc/hushgate)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hushgate)
set(CPACK_PACKAGE_VERSION ${HUSHGATE_VERSION_STRING})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "microphone lock for the system tray")
set(CPACK_PACKAGE_DESCRIPTION
    "Hushgate keeps chosen microphones muted: it mutes a locked microphone and\n\
mutes it again the moment any other program unmutes it. It watches every\n\
microphone for use by other applications and tells of every lock, unlock,\n\
access and denied access through desktop notifications and a log of the ten\n\
latest events in its tray menu. It can lock every microphone while the screen\n\
is locked, and has global hot keys on X11.\n\
.\n\
It works with PulseAudio and with PipeWire (pipewire-pulse), in any desktop\n\
whose panel shows StatusNotifierItem tray icons.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HUSHGATE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://hushgate.app/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the libraries need at run time but no ELF dependency names: Qt's
# platform plugins (xcb, and wayland from qt6-wayland, so a Wayland session runs
# it natively) that it loads by path.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland")
# The GTK platform theme gives the menus the program draws itself (an XEmbed
# tray, a panel that asks for a popup) the colours of a GTK desktop.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio, qt6-gtk-platformtheme")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
