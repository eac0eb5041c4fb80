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
