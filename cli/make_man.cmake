# Writes the man page of vexmora-cli from the program's own help, so the two
# never disagree: cmake -DCLI=path/to/vexmora-cli -DOUT=vexmora-cli.1 -P make_man.cmake
function(help_of out)
  execute_process(COMMAND ${CLI} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${CLI} ${ARGN} failed")
  endif()
  # roff: backslashes and hyphens escaped, no line may start with a control character.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${CLI} --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CLI} --help OUTPUT_VARIABLE usage)
string(REGEX MATCHALL "\n  [a-z]+ " found "${usage}")
help_of(overview --help)

set(page ".TH VEXMORA\\-CLI 1 \"\" \"${version}\" \"User Commands\"
.SH NAME
vexmora\\-cli \\- split SHX flash files into parts and assemble them back
.SH SYNOPSIS
.B vexmora\\-cli
[\\fB\\-\\-quiet\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR] \\fIFILE\\fR
.SH DESCRIPTION
A flash file of the SHX kind is an 8,172\\-byte header block followed by Motorola
S\\-record text. \\fBvexmora\\-cli\\fR splits such a file into a header part, one raw
part per record group and a list with each part's load address, assembles such a
list back into a flash file, and reads flash files without writing anything.
.PP
.nf
${overview}.fi
.SH COMMANDS
")
foreach(line IN LISTS found)
  string(STRIP "${line}" command)
  if(command STREQUAL "help")
    continue()  # the overview above
  endif()
  help_of(text ${command} --help)
  string(APPEND page ".SS ${command}\n.nf\n${text}.fi\n")
endforeach()
string(APPEND page ".SH SEE ALSO
.BR vexmora (1),
the window for the same split and assemble; the README installed with the program
(\\fIshare/doc/vexmora/README.md\\fR under its prefix, \\fI/usr/share/doc/vexmora/README.md\\fR
from the Debian package), which shows the list file's format and walks through the demo.
")
file(WRITE "${OUT}" "${page}")
