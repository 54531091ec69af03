# Writes the program between the README's markers
#   <!-- program: PROGRAM -->  ```cpp ... ```  <!-- end of program -->
# to OUTPUT. Fails when the markers are missing.
#   cmake -DREADME=README.md -DPROGRAM=examples/hello/main.cpp -DOUTPUT=out.cpp -P ExtractReadmeProgram.cmake
file(READ ${README} text)
set(marker "<!-- program: ${PROGRAM} -->")
string(FIND "${text}" "${marker}" begin)
string(FIND "${text}" "<!-- end of program -->" end)
if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
  message(FATAL_ERROR "${README}: no program between '${marker}' and '<!-- end of program -->'")
endif()
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${text}" ${begin} ${length} block)
string(FIND "${block}" "```cpp\n" open)
string(FIND "${block}" "\n```" close REVERSE)
if(open EQUAL -1 OR close EQUAL -1 OR close LESS open)
  message(FATAL_ERROR "${README}: the program is not one ```cpp block")
endif()
math(EXPR start "${open} + 7")
math(EXPR size "${close} - ${start} + 1")
string(SUBSTRING "${block}" ${start} ${size} program)
file(WRITE ${OUTPUT} "${program}")
