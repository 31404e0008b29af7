# CPack runs this on the staged files of each package, before the zip or the MSI is made of
# them: both programs signed, so each package carries the signed ones.
include("${CPACK_VEXMORA_SIGN_SCRIPT}")
set(stage "${CPACK_TEMPORARY_DIRECTORY}")
if(EXISTS "${stage}/${CPACK_PACKAGE_FILE_NAME}/vexmora.exe")
  set(stage "${stage}/${CPACK_PACKAGE_FILE_NAME}")
endif()
foreach(program IN ITEMS vexmora.exe vexmora-cli.exe)
  if(NOT EXISTS "${stage}/${program}")
    message(FATAL_ERROR "no ${program} in ${stage} to sign")
  endif()
  vexmora_sign("${stage}/${program}")
endforeach()
