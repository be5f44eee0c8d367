# Where each installed file goes, relative to the install's prefix (/usr for the Debian package,
# ~/.local for a per-user install). The install rules and the per-user removal both read it, so
# that the removal takes away exactly what the install put there. Needs cmake/identity.cmake.
set(CORVELLAN_INSTALL_EXECUTABLE bin/${CORVELLAN_SHORT_NAME})
set(CORVELLAN_INSTALL_DESKTOP_ENTRY share/applications/${CORVELLAN_IDENTIFIER}.desktop)
set(CORVELLAN_INSTALL_METAINFO share/metainfo/${CORVELLAN_IDENTIFIER}.metainfo.xml)
set(CORVELLAN_INSTALL_MANUAL share/man/man1/${CORVELLAN_SHORT_NAME}.1.gz)

# The bundle's PNG icons and the hicolor size each one is drawn at.
set(CORVELLAN_ICON_FILES icons/32x32.png icons/128x128.png icons/128x128@2x.png)
set(CORVELLAN_ICON_SIZES 32x32 128x128 256x256)
set(CORVELLAN_INSTALL_ICONS)
foreach(size IN LISTS CORVELLAN_ICON_SIZES)
  list(APPEND CORVELLAN_INSTALL_ICONS share/icons/hicolor/${size}/apps/${CORVELLAN_IDENTIFIER}.png)
endforeach()

set(CORVELLAN_INSTALLED_FILES
    ${CORVELLAN_INSTALL_EXECUTABLE}
    ${CORVELLAN_INSTALL_DESKTOP_ENTRY}
    ${CORVELLAN_INSTALL_ICONS}
    ${CORVELLAN_INSTALL_METAINFO}
    ${CORVELLAN_INSTALL_MANUAL})
