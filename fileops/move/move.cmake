# Moving is part of bz_fileops, kept in a folder of its own with the
# platform's way of swapping a folder into place, chosen by file name.
target_sources(bz_fileops PRIVATE
  move/move_file.cpp
  move/swap_into_place_${BRENIKZARP_PLATFORM}.cpp
  move/swap_into_place_by_setting_aside.cpp)
