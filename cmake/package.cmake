# The Debian package: `cpack --config build/<dir>/CPackConfig.cmake` after building the app.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quilltide)
set(CPACK_PACKAGE_VENDOR "The Inkharbor developers")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/inkharbor/inkharbor")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Blog writing desk: posts, previews and LLM drafts")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Inkharbor looks after the content folder of a static blog: it lists the queued and\n\
published Markdown posts of each language, previews, edits and publishes them, and writes\n\
blog posts, teasers and LinkedIn posts with DeepSeek or Anthropic Claude.")
set(QUILL_PACKAGE_MAINTAINER "The Inkharbor developers <inkharbor@users.noreply.github.com>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# Depends from the libraries the binary links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# node runs the site's data script after a publication; the interface draws a few emoji.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "nodejs, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
