/* TPROBE.COM: one segment from offset 100h, behind the program segment
   prefix: the code, the constant data and the data as the file holds them,
   then .bss (zeroed at the start, by double words), the buffers that are
   always written before they are read (.noinit, left as DOS leaves them)
   and the stack, which are not in the file. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)
/* 8 KB; a test build may ask for less (--defsym=TESSARON_STACK_SIZE=...). */
STACK_SIZE = DEFINED(TESSARON_STACK_SIZE) ? TESSARON_STACK_SIZE : 0x2000;
SECTIONS {
  . = 0x100;
  .text : { *(.startup) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*) .init_array .ctors))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  .bss (NOLOAD) : ALIGN(4) {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  .noinit (NOLOAD) : { *(.noinit .noinit.*) }
  __data_end = .;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.dtors) *(.fini_array*) }
}
ASSERT(__data_end + STACK_SIZE <= 0xFFFE, "TPROBE.COM and its stack outgrow one 64 KB segment")
