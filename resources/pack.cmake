# Packs the command-line tool and copies the runtime into the resource folder beside the
# executable, then writes both digests as a header. The archive is reproducible: fixed order,
# times and owners, and gzip without a name or time stamp.
#   -DSOURCE=<tool source> -DOUT=<resource folder> -DNODE=<runtime> -DHEADER=<header to write>
#   -DDEPLOYMENT=<deployment profile whose agentServiceUrl the tool calls>
#   -DSOURCE_RESOURCES=<the source tree's resources, the development fallback>
set(ARCHIVE ${OUT}/tamberlyx-cli-2.1.4.tgz)
set(STAGE ${OUT}/.pack)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE} ${OUT}/cli-runtime)
file(COPY ${SOURCE}/ DESTINATION ${STAGE}/package)
file(READ ${DEPLOYMENT} PROFILE)
string(JSON AGENT_URL GET ${PROFILE} agentServiceUrl)
file(WRITE ${STAGE}/package/public-dist/config.json "{\"agentServiceUrl\": \"${AGENT_URL}\"}\n")
execute_process(
  COMMAND tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner --mode=u+rwX,go+rX,go-w
          -cf ${STAGE}/package.tar -C ${STAGE} package
  RESULT_VARIABLE packed)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "packing the command-line tool failed")
endif()
execute_process(COMMAND gzip -n -9 -c ${STAGE}/package.tar OUTPUT_FILE ${ARCHIVE}
  RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "compressing the command-line tool failed")
endif()
file(REMOVE_RECURSE ${STAGE})
file(COPY_FILE ${NODE} ${OUT}/cli-runtime/node)
file(CHMOD ${OUT}/cli-runtime/node PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(SHA256 ${ARCHIVE} ARCHIVE_DIGEST)
file(SHA256 ${OUT}/cli-runtime/node RUNTIME_DIGEST)
get_filename_component(HEADER_DIR ${HEADER} DIRECTORY)
file(MAKE_DIRECTORY ${HEADER_DIR})
file(WRITE ${HEADER}.new "#pragma once\n\n// Written by the build from the resources it delivers.\n"
  "namespace orlaya {\n"
  "inline constexpr const char* kBundledCliArchiveDigest = \"${ARCHIVE_DIGEST}\";\n"
  "inline constexpr const char* kBundledCliRuntimeDigest = \"${RUNTIME_DIGEST}\";\n"
  "inline constexpr const char* kBundledCliSourceResources = \"${SOURCE_RESOURCES}\";\n"
  "}  // namespace orlaya\n")
file(RENAME ${HEADER}.new ${HEADER})
