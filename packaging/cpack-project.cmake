# Read by cpack for each package: the generators and the tools they start
# stamp what they write with the build's one time.
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_TESSARON_EPOCH}")
# Zip files hold local times: the same for everyone in UTC.
set(ENV{TZ} UTC)
