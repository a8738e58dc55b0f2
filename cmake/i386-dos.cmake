# Builds TPROBE.EXE, a DOS program for a 386 or later in real mode, with
# clang and lld: C++ compiled to 16-bit code that uses 32-bit registers
# (-m16), with the i386 headers of Debian's lib32stdc++-12-dev and
# libc6-dev-i386, no library of the host's (platform/dos has its own small
# run time), linked by platform/dos/exe.ld into a code segment and a data
# segment, and turned into an .EXE file by platform/dos/exe_header.cc (the
# test programs that stay .COM files: tests/dos/com.ld and objcopy).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(TESSARON_HOST_DOS ON)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_ASM_COMPILER clang)
set(CMAKE_CXX_COMPILER_TARGET i386-pc-linux-gnu)
set(CMAKE_ASM_COMPILER_TARGET i386-pc-linux-gnu)
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-asynchronous-unwind-tables -fno-threadsafe-statics -nostdlib -ffunction-sections -fdata-sections")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
# Nothing can be linked before the program's own start-up and run time are.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
find_program(TESSARON_LLD NAMES ld.lld REQUIRED)
find_program(TESSARON_OBJCOPY NAMES objcopy llvm-objcopy REQUIRED)
set(CMAKE_CXX_LINK_EXECUTABLE
    "${TESSARON_LLD} -m elf_i386 --gc-sections <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
# The probe's tests run the .EXE in DOSBox, not here.
set(CMAKE_CROSSCOMPILING_EMULATOR "")
