# The product's name and version texts, kept here once: the built-in configuration, the start-up
# banner and the Windows resources all take them from config/identity.hpp or from these variables.
set(CORVELLAN_PRODUCT_NAME "Corvellan")
# The package's name: the product name in lower case.
string(TOLOWER "${CORVELLAN_PRODUCT_NAME}" CORVELLAN_SHORT_NAME)
# The configured version is the project's (1.0.2, which the updater compares with); the banner and
# the text fields of the Windows version resource have always said 1.0.1, and keep saying it.
set(CORVELLAN_SHOWN_VERSION "1.0.1")

configure_file(${PROJECT_SOURCE_DIR}/config/identity.hpp.in ${PROJECT_BINARY_DIR}/generated/config/identity.hpp @ONLY)
add_library(corvellan_identity INTERFACE)
target_include_directories(corvellan_identity INTERFACE ${PROJECT_BINARY_DIR}/generated)
