# cmake -DCOM=FILE -P check_size.cmake: fails when the .COM program FILE
# does not fit its 64 KB segment with the program segment prefix and a
# stack (DOS loads it at offset 0x100).
file(SIZE ${COM} size)
if(size GREATER 61440)
  message(FATAL_ERROR "${COM} is ${size} bytes: a .COM program must stay well under 64 KB")
endif()
