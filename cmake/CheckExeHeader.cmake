# Checks the header of a built program against what the build promises.
#   cmake -DEXE=path [-DLARGE_ADDRESS_AWARE=ON] [-DSTRIPPED=ON] -P CheckExeHeader.cmake
# Fails the build when the program lacks a promised property.

# A little-endian number of SIZE bytes at OFFSET.
function(read_number offset size result)
  file(READ "${EXE}" bytes OFFSET ${offset} LIMIT ${size} HEX)
  set(value "")
  math(EXPR last "${size} - 1")
  foreach(index RANGE ${last} 0 -1)
    math(EXPR at "${index} * 2")
    string(SUBSTRING "${bytes}" ${at} 2 byte)
    string(APPEND value "${byte}")
  endforeach()
  math(EXPR value "0x${value}")
  set(${result} ${value} PARENT_SCOPE)
endfunction()

read_number(60 4 peOffset)          # e_lfanew
math(EXPR coff "${peOffset} + 4")   # after "PE\0\0"
math(EXPR symbolTableAt "${coff} + 8")
math(EXPR symbolCountAt "${coff} + 12")
math(EXPR characteristicsAt "${coff} + 18")
read_number(${symbolTableAt} 4 symbolTable)
read_number(${symbolCountAt} 4 symbolCount)
read_number(${characteristicsAt} 2 characteristics)

if(LARGE_ADDRESS_AWARE)
  math(EXPR aware "${characteristics} & 0x20")  # IMAGE_FILE_LARGE_ADDRESS_AWARE
  if(aware EQUAL 0)
    message(FATAL_ERROR "${EXE} is not large-address-aware")
  endif()
endif()
if(STRIPPED AND (NOT symbolTable EQUAL 0 OR NOT symbolCount EQUAL 0))
  message(FATAL_ERROR "${EXE} still carries ${symbolCount} symbols")
endif()
