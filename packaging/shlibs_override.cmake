# Run by cpack after staging and before the Debian generator computes Depends: puts the
# local shared-library overrides where dpkg-shlibdeps looks for them (debian/ in the
# staging folder, which the generator removes before packing).
file(COPY ${CMAKE_CURRENT_LIST_DIR}/shlibs.local DESTINATION ${CPACK_TEMPORARY_DIRECTORY}/debian)
