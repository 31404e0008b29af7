# CPack's External generator runs this on the staged files: the MSI beside the zip.
set(msi "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi")
set(stage "${CPACK_TEMPORARY_DIRECTORY}")
if(EXISTS "${stage}/${CPACK_PACKAGE_FILE_NAME}/vexmora.exe")
  set(stage "${stage}/${CPACK_PACKAGE_FILE_NAME}")
endif()
execute_process(
  COMMAND "${CPACK_VEXMORA_MAKE_MSI}" "${stage}" "${CPACK_PACKAGE_VERSION}" "${CPACK_VEXMORA_ICON}" "${msi}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "make-msi could not build ${msi}")
endif()
# With a certificate, the MSI is signed too, once make-msi has done with it.
if(CPACK_VEXMORA_SIGN_PKCS12)
  include("${CPACK_VEXMORA_SIGN_SCRIPT}")
  vexmora_sign("${msi}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${msi}")
