# The maker's endpoints and the update signing key: build settings, written into one generated
# source so changing one recompiles that file only. Addresses can be overridden at run time
# (see src/common/maker_endpoints.hpp); the public key and the installer command cannot.
set(QAYMORA_NEWS_URL "https://qaymora.tarnixsoft.example/channels/news.json" CACHE STRING
    "Address of the news channel file")
set(QAYMORA_PRODUCTS_URL "https://qaymora.tarnixsoft.example/channels/products.json" CACHE STRING
    "Address of the products channel file")
set(QAYMORA_NEWS_PAGE "https://tarnixsoft.example/news" CACHE STRING
    "The news page opened in the browser")
set(QAYMORA_PRODUCTS_PAGE "https://tarnixsoft.example/products" CACHE STRING
    "The products page opened in the browser")
set(QAYMORA_UPDATE_URL "https://qaymora.tarnixsoft.example/updates/linux-amd64.json" CACHE STRING
    "Address of the update manifest")
set(QAYMORA_DOWNLOAD_PAGE "https://qaymora.tarnixsoft.example/download" CACHE STRING
    "The download page offered when the app cannot install an update itself")
set(QAYMORA_UPDATE_PUBLIC_KEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOEJDNjVEOUU1NDBFOUFDMQpSV1RCbWc1VW5sM0dpN1FERm9PVHlaNU9peHROazRURCtWVTJBTVA0cDJ4WnZVV1NmU2xsaEpaTAo="
    CACHE STRING "minisign public key file of the update signer, as base64 text")
set(QAYMORA_INSTALLER_COMMAND "pkexec;apt-get;install;-y" CACHE STRING
    "Installer argv (a CMake list); the verified package path is appended as the last argument")

function(qaymora_cxx_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

foreach(setting NEWS_URL PRODUCTS_URL NEWS_PAGE PRODUCTS_PAGE UPDATE_URL DOWNLOAD_PAGE
        UPDATE_PUBLIC_KEY)
  qaymora_cxx_string(QAYMORA_CXX_${setting} "${QAYMORA_${setting}}")
endforeach()
set(QAYMORA_CXX_INSTALLER "")
foreach(arg IN LISTS QAYMORA_INSTALLER_COMMAND)
  qaymora_cxx_string(quoted "${arg}")
  string(APPEND QAYMORA_CXX_INSTALLER "${quoted}, ")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/maker_settings.cpp.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/maker_settings.cpp @ONLY)
