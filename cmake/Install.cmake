# What `cmake --install` puts under the prefix, and the Debian package CPack makes of it
# (scripts/package.sh). The game finds its resources at ../share/kovira from its own
# folder, so the two destinations below must stay "bin" and "share/kovira".
set(KOVIRA_APP_ID com.kovira.Kovira)
# Where the metainfo's screenshots (title.png, run.png) are published.
set(KOVIRA_SCREENSHOT_URL "https://kovira.com/screenshots/" CACHE STRING
    "The web folder the software centre fetches the screenshots from, ending in /")

# The manual page, made from `kovira --help` and `kovira --version` (gzipped, as Debian ships them).
find_program(KOVIRA_HELP2MAN help2man REQUIRED)
set(KOVIRA_MANPAGE "${CMAKE_BINARY_DIR}/kovira.6.gz")
add_custom_command(OUTPUT "${KOVIRA_MANPAGE}"
  COMMAND "${KOVIRA_HELP2MAN}" --no-info --locale=C.UTF-8 --section=6 --name "a music rhythm game"
          --output "${CMAKE_BINARY_DIR}/kovira.6" "$<TARGET_FILE:kovira>"
  COMMAND gzip -n -9 -f "${CMAKE_BINARY_DIR}/kovira.6"
  DEPENDS kovira
  COMMENT "Writing the manual page from kovira --help"
  VERBATIM)
add_custom_target(manpage ALL DEPENDS "${KOVIRA_MANPAGE}")
# The sanitizer builds make only the game and the tests; the install test needs the page too.
kovira_tests_need(manpage "${KOVIRA_MANPAGE}")

# Not part of the build: `cmake --build build --target screenshots` makes the metainfo's
# screenshots with the headless game into build/screenshots, to publish at KOVIRA_SCREENSHOT_URL.
set(KOVIRA_SHOTS "${CMAKE_BINARY_DIR}/screenshots")
add_custom_target(screenshots
  COMMAND ${CMAKE_COMMAND} -E make_directory "${KOVIRA_SHOTS}"
  COMMAND ${CMAKE_COMMAND} -E env SDL_AUDIODRIVER=dummy "$<TARGET_FILE:kovira>" --headless --frames 420
          --documents "${KOVIRA_SHOTS}/documents" --screenshot "400:${KOVIRA_SHOTS}/title.png"
  COMMAND ${CMAKE_COMMAND} -E env SDL_AUDIODRIVER=dummy "$<TARGET_FILE:kovira>" --headless --song density
          --autoplay --frames 1420 --documents "${KOVIRA_SHOTS}/documents" --screenshot "1400:${KOVIRA_SHOTS}/run.png"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${KOVIRA_SHOTS}/documents"
  DEPENDS kovira
  COMMENT "Taking the metainfo's screenshots"
  VERBATIM)

configure_file("${CMAKE_SOURCE_DIR}/dist/${KOVIRA_APP_ID}.metainfo.xml.in"
               "${CMAKE_BINARY_DIR}/${KOVIRA_APP_ID}.metainfo.xml" @ONLY)

install(TARGETS kovira RUNTIME DESTINATION bin)
# The resource directory, without the icons the art tool draws into it (they go to the theme);
# from its real folder, since a build sharing another's resources has only a link to them.
file(REAL_PATH "${KOVIRA_RES_DIR}" KOVIRA_INSTALLED_RES)
install(DIRECTORY "${KOVIRA_INSTALLED_RES}/" DESTINATION share/kovira PATTERN icons EXCLUDE)
install(DIRECTORY "${KOVIRA_INSTALLED_RES}/icons/hicolor" DESTINATION share/icons)
install(FILES "${CMAKE_SOURCE_DIR}/dist/${KOVIRA_APP_ID}.desktop" DESTINATION share/applications)
install(FILES "${CMAKE_BINARY_DIR}/${KOVIRA_APP_ID}.metainfo.xml" DESTINATION share/metainfo)
install(FILES "${KOVIRA_MANPAGE}" DESTINATION share/man/man6)
# What Debian asks of every package: its copyright and its changelog (this version, on its
# release day).
execute_process(COMMAND date -u -R -d "${KOVIRA_RELEASE_DATE} 12:00" OUTPUT_VARIABLE KOVIRA_RELEASE_DAY
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE "${CMAKE_BINARY_DIR}/changelog"
     "kovira (${PROJECT_VERSION}) stable; urgency=medium\n\n  * Release ${PROJECT_VERSION}.\n\n"
     " -- Kovira developers <games@kovira.com>  ${KOVIRA_RELEASE_DAY}\n")
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/changelog.gz"
  COMMAND gzip -n -9 -k -f "${CMAKE_BINARY_DIR}/changelog"
  DEPENDS "${CMAKE_BINARY_DIR}/changelog"
  VERBATIM)
# (Not named "changelog": Ninja would take the target for the file of that name.)
add_custom_target(changelog_gz ALL DEPENDS "${CMAKE_BINARY_DIR}/changelog.gz")
kovira_tests_need(changelog_gz "${CMAKE_BINARY_DIR}/changelog.gz")
install(FILES "${CMAKE_SOURCE_DIR}/dist/copyright" "${CMAKE_BINARY_DIR}/changelog.gz" DESTINATION share/doc/kovira)

# The Debian package: `cpack -G DEB` in the build folder.
set(CPACK_PACKAGE_NAME kovira)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Kovira")
set(CPACK_PACKAGE_CONTACT "Kovira developers <games@kovira.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music rhythm game: fling coloured discs on the beat")
set(CPACK_PACKAGE_DESCRIPTION
    "Kovira is a music rhythm game. A ring of light panels pulses to the
track; fling the coloured disc in the middle at the panel of its colour,
on the beat, before the energy bars run dry.

Six tracks unlock one after another, each with its own chart. Best times
and achievements are kept on the leaderboard, and the colour-blind aid
gives every colour its own shape.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kovira.com/")
# The shared libraries the binary links are worked out by dpkg-shlibdeps; the fonts are
# opened by file at run time (src/platform/display/FontLibrary.cpp), so they are named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-urw-base35, fonts-noto-cjk, fonts-dejavu-core")
# SDL opens links and folders through xdg-open and draws the window through OpenGL,
# both loaded only when used.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libgl1-mesa-dri")
include(CPack)
