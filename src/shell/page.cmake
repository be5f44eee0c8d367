# The page: `npm run build` of web/ into the build folder's dist/, then the generator turns dist/
# into the asset store's source. Rebuilt whenever a file of web/ or a setting that the page shows
# (the service's host and organisation, cmake/settings.cmake) changes. The page's packages come
# from scripts/common.sh's install step (npm ci); the build itself never reaches the network.
set(CORVELLAN_PAGE_DIST "" CACHE PATH "A built page folder to embed instead of building web/")

add_executable(corvellan_embed_assets ${PROJECT_SOURCE_DIR}/tools/embed_assets.cpp
                                      ${CMAKE_CURRENT_SOURCE_DIR}/asset_hash.cpp)
target_include_directories(corvellan_embed_assets PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(corvellan_embed_assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)
corvellan_warnings(corvellan_embed_assets)

set(web_dir ${PROJECT_SOURCE_DIR}/web)
set(assets_source ${CMAKE_CURRENT_BINARY_DIR}/embedded_assets.cpp)
if(CORVELLAN_PAGE_DIST)
  set(page_dist ${CORVELLAN_PAGE_DIST})
  file(GLOB_RECURSE page_inputs CONFIGURE_DEPENDS ${page_dist}/*)
else()
  set(page_dist ${PROJECT_BINARY_DIR}/dist)
  set(page_stamp ${CMAKE_CURRENT_BINARY_DIR}/page.stamp)
  file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS ${web_dir}/src/* ${web_dir}/public/*)
  list(APPEND page_sources ${web_dir}/index.html ${web_dir}/package.json ${web_dir}/package-lock.json
                           ${web_dir}/vite.config.js)
  add_custom_command(
    OUTPUT ${page_stamp}
    COMMAND ${CMAKE_COMMAND} -DWEB_DIR=${web_dir} -DOUT_DIR=${page_dist} -DSTAMP=${page_stamp}
            -DSERVICE_BASE_URL=${CORVELLAN_SERVICE_BASE_URL}
            -DSERVICE_ORGANISATION_DOMAIN=${CORVELLAN_SERVICE_ORGANISATION_DOMAIN}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/build_page.cmake
    DEPENDS ${page_sources} ${CMAKE_CURRENT_SOURCE_DIR}/build_page.cmake
    COMMENT "Building the page (web/ -> dist/)"
    VERBATIM)
  set(page_inputs ${page_stamp})
endif()

add_custom_command(
  OUTPUT ${assets_source}
  COMMAND corvellan_embed_assets ${page_dist} ${assets_source}
  DEPENDS corvellan_embed_assets ${page_inputs}
  COMMENT "Embedding the page's files"
  VERBATIM)

add_library(corvellan_shell_assets STATIC ${assets_source})
target_include_directories(corvellan_shell_assets PUBLIC ${PROJECT_SOURCE_DIR}/src)
# The page folder that the store was made from, for the tests that compare the two.
set(CORVELLAN_PAGE_DIST_DIR ${page_dist} CACHE INTERNAL "")
