# The program's translations: one gettext catalog per language in po/, compiled
# for the build tree (where a program run from it finds them) and installed;
# the desktop entry and the AppStream data with every language merged in.

find_program(MSGFMT_PROGRAM msgfmt REQUIRED)
find_program(CATALOGS_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
file(STRINGS po/LINGUAS hushgate_linguas REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS po/LINGUAS)

set(hushgate_catalog_files)
foreach(lang ${hushgate_linguas})
  set(mo ${CMAKE_BINARY_DIR}/locale/${lang}/LC_MESSAGES/hushgate.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/locale/${lang}/LC_MESSAGES
    COMMAND ${MSGFMT_PROGRAM} --check -o ${mo} ${CMAKE_SOURCE_DIR}/po/${lang}.po
    DEPENDS ${CMAKE_SOURCE_DIR}/po/${lang}.po VERBATIM)
  list(APPEND hushgate_catalog_files ${mo})
  install(FILES ${mo} DESTINATION share/locale/${lang}/LC_MESSAGES)
endforeach()

set(hushgate_po_files)
foreach(lang ${hushgate_linguas})
  list(APPEND hushgate_po_files ${CMAKE_SOURCE_DIR}/po/${lang}.po)
endforeach()
set(merged_desktop ${CMAKE_BINARY_DIR}/merged/hushgate.desktop)
set(merged_metainfo ${CMAKE_BINARY_DIR}/merged/io.hushgate.Hushgate.metainfo.xml)
add_custom_command(OUTPUT ${merged_desktop}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/merged
  COMMAND ${MSGFMT_PROGRAM} --desktop --template=${CMAKE_SOURCE_DIR}/resources/hushgate.desktop
          -d ${CMAKE_SOURCE_DIR}/po -o ${merged_desktop}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/hushgate.desktop ${hushgate_po_files} ${CMAKE_SOURCE_DIR}/po/LINGUAS VERBATIM)
add_custom_command(OUTPUT ${merged_metainfo}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/merged
  COMMAND ${MSGFMT_PROGRAM} --xml --template=${CMAKE_SOURCE_DIR}/resources/io.hushgate.Hushgate.metainfo.xml
          -d ${CMAKE_SOURCE_DIR}/po -o ${merged_metainfo}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/io.hushgate.Hushgate.metainfo.xml ${hushgate_po_files}
          ${CMAKE_SOURCE_DIR}/po/LINGUAS VERBATIM)
add_custom_target(hushgate_catalogs_compiled ALL DEPENDS ${hushgate_catalog_files} ${merged_desktop} ${merged_metainfo})
install(FILES ${merged_desktop} DESTINATION share/applications)
install(FILES ${merged_metainfo} DESTINATION share/metainfo)

if(CATALOGS_PYTHON3)
  # `cmake --build . --target pot`: the template made again from the sources and
  # every catalog merged with it, so new texts show up there to be translated.
  add_custom_target(pot
    COMMAND ${CATALOGS_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/catalogs.py update
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} VERBATIM)

  if(HUSHGATE_TESTS)
    add_test(NAME catalogs COMMAND ${CATALOGS_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/catalogs.py check)
    set_tests_properties(catalogs PROPERTIES LABELS unit)
  endif()
endif()
