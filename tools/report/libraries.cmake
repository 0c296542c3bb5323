# halfcell-report is built on GDAL, Cairo and nlohmann-json, and writes its PNG pages with
# libdeflate, which GDAL loads too. Where any of them is missing it is left out, with its tests
# and bench, and halfcell itself is built as ever.
find_package(GDAL CONFIG QUIET)
if(NOT GDAL_FOUND)
  find_package(GDAL QUIET)
endif()
find_package(nlohmann_json 3 QUIET)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(CAIRO QUIET IMPORTED_TARGET cairo fontconfig libdeflate)
endif()
if(GDAL_FOUND AND nlohmann_json_FOUND AND CAIRO_FOUND)
  set(HALFCELL_REPORT ON)
else()
  set(HALFCELL_REPORT OFF)
  message(STATUS "halfcell-report is not built: it needs libgdal-dev, libcairo2-dev, "
                 "nlohmann-json3-dev and libdeflate-dev")
endif()
