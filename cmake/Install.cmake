# Install rules (binary, desktop entry, icons, metainfo), laid out by
# GNUInstallDirs. Everything a desktop needs to list the program is named by
# its application id, which is also the GApplication id.
include(GNUInstallDirs)

set(VELLOR_APP_ID org.quillfern.vellorplus)

install(TARGETS vellorplus RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${PROJECT_SOURCE_DIR}/data/${VELLOR_APP_ID}.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${PROJECT_SOURCE_DIR}/data/${VELLOR_APP_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The sized icons are the ones resources/ renders for the bundle.
foreach(size IN ITEMS 16 32 48)
  install(FILES "${PROJECT_BINARY_DIR}/resources/icons/${size}.png"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${VELLOR_APP_ID}.png)
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/resources/icons/vellorplus.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${VELLOR_APP_ID}.svg)

# Manual pages (English and Japanese) and the package's documents, compressed
# as Debian policy wants them (gzip -9n: no name or time stamp inside).
find_program(GZIP gzip REQUIRED)
set(VELLOR_COMPRESSED "")
foreach(pair IN ITEMS "man/vellorplus.1|vellorplus.1.gz" "man/vellorplus.ja.1|vellorplus.ja.1.gz"
                      "debian/changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 output)
  add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/data/${output}"
                     COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/data"
                     COMMAND sh -c "\"$1\" -9nc \"$2\" > \"$3\"" sh "${GZIP}"
                             "${PROJECT_SOURCE_DIR}/data/${source}" "${PROJECT_BINARY_DIR}/data/${output}"
                     DEPENDS "${PROJECT_SOURCE_DIR}/data/${source}" VERBATIM)
  list(APPEND VELLOR_COMPRESSED "${PROJECT_BINARY_DIR}/data/${output}")
endforeach()
add_custom_target(vellor_docs ALL DEPENDS ${VELLOR_COMPRESSED})
install(FILES "${PROJECT_BINARY_DIR}/data/vellorplus.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROJECT_BINARY_DIR}/data/vellorplus.ja.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1
        RENAME vellorplus.1.gz)
install(FILES "${PROJECT_SOURCE_DIR}/data/debian/copyright" "${PROJECT_BINARY_DIR}/data/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vellorplus)
