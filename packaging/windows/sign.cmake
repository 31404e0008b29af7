# vexmora_sign(FILE): an Authenticode signature on FILE (a program or the MSI), made by osslsigncode
# with the certificate and key in CPACK_VEXMORA_SIGN_PKCS12 and, where one is given, the password
# it reads from CPACK_VEXMORA_SIGN_PASSWORD_FILE itself: the password is on no command line.
function(vexmora_sign file)
  set(args -pkcs12 "${CPACK_VEXMORA_SIGN_PKCS12}" -h sha256 -n Vexmora)
  if(CPACK_VEXMORA_SIGN_PASSWORD_FILE)
    list(APPEND args -readpass "${CPACK_VEXMORA_SIGN_PASSWORD_FILE}")
  endif()
  # osslsigncode writes a new file: the signed one takes the unsigned one's place and mode.
  file(REMOVE "${file}.signed")
  execute_process(COMMAND "${CPACK_VEXMORA_OSSLSIGNCODE}" sign ${args} -in "${file}" -out "${file}.signed"
    RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(failed)
    file(REMOVE "${file}.signed")
    message(FATAL_ERROR "osslsigncode could not sign ${file}:\n${said}")
  endif()
  execute_process(COMMAND chmod "--reference=${file}" "${file}.signed" COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME "${file}.signed" "${file}")
endfunction()
