# Runs the page's build: cmake -DWEB_DIR=... -DOUT_DIR=... -DSTAMP=... -DSERVICE_BASE_URL=...
#   -DSERVICE_ORGANISATION_DOMAIN=... -P build_page.cmake
# The two settings reach the page's build (web/vite.config.js) through its environment.
if(NOT EXISTS ${WEB_DIR}/node_modules/.bin/vite)
  message(FATAL_ERROR "The page's packages are not installed in ${WEB_DIR}/node_modules: "
                      "run ./scripts/install-deps and `npm ci` in web/ (./scripts/run and ./scripts/test do both).")
endif()
find_program(NPM npm REQUIRED)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env CORVELLAN_SERVICE_BASE_URL=${SERVICE_BASE_URL}
          CORVELLAN_SERVICE_ORGANISATION_DOMAIN=${SERVICE_ORGANISATION_DOMAIN}
          ${NPM} run --silent build -- --outDir ${OUT_DIR} --emptyOutDir --logLevel warn
  WORKING_DIRECTORY ${WEB_DIR}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The page's build failed (${result})")
endif()
file(TOUCH ${STAMP})
