# The product's identity, kept here once: the built-in configuration, the start-up banner, the
# Windows resources and the desktop files of the installs all take it from config/identity.hpp or
# from these variables.
set(CORVELLAN_PRODUCT_NAME "Corvellan")
# The package's name: the product name in lower case.
string(TOLOWER "${CORVELLAN_PRODUCT_NAME}" CORVELLAN_SHORT_NAME)
# Names the per-user folders, the desktop entry and the window's application id.
set(CORVELLAN_IDENTIFIER "com.corvellan.app")
set(CORVELLAN_DESCRIPTION "AI Video Translation - EN to FR with Subtitle Burning")
set(CORVELLAN_AUTHORS "The Corvellan developers")
# The configured version is the project's (1.0.2, which the updater compares with); the banner and
# the text fields of the Windows version resource have always said 1.0.1, and keep saying it.
set(CORVELLAN_SHOWN_VERSION "1.0.1")
# The day the configured version was released, as the installs' metadata and changelog give it.
set(CORVELLAN_RELEASE_DATE "2026-12-16")

# The per-user removal reads the names above as a script, without a project to build.
if(CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

configure_file(${PROJECT_SOURCE_DIR}/config/identity.hpp.in ${PROJECT_BINARY_DIR}/generated/config/identity.hpp @ONLY)
add_library(corvellan_identity INTERFACE)
target_include_directories(corvellan_identity INTERFACE ${PROJECT_BINARY_DIR}/generated)
