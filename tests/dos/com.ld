/* The DOS test programs that stay .COM files (TPRUN.COM, and the
   benchmark's FLOOR.COM): one segment from offset 100h, behind the program
   segment prefix: the code, the constant data and the data as the file
   holds them, then .bss, the buffers that are always written before they
   are read (.noinit) and the stack, which are not in the file. Each brings
   its own start-up. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)
SECTIONS {
  . = 0x100;
  .text : { *(.startup) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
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
ASSERT(__data_end + 0x2000 <= 0xFFFE, "the program and 8 KB of stack outgrow one 64 KB segment")
