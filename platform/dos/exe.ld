/* TPROBE.EXE, small model: two segments. The code has a segment of its own
   from offset 0 (CS); the constant data, the data as the file holds them,
   .bss (zeroed at the start, by double words), the buffers that are always
   written before they are read (.noinit, left as DOS leaves them) and the
   stack share the second (DS = ES = SS), which begins at the first
   paragraph behind the code. Offsets in the data segment start at 10h, so
   that no object is at offset 0, where a null pointer points.

   Both segments are at fixed paragraphs from the load address, so the
   program needs no relocations: the start-up takes the data segment from
   SS, which DOS sets from the header. platform/dos/exe_header.cc writes the
   header from the two program headers below. The linker sees two address
   ranges that overlap (both segments start near 0), hence
   --no-check-sections; their load addresses do not. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)
/* 8 KB; a test build may ask for less (--defsym=TESSARON_STACK_SIZE=...). */
STACK_SIZE = DEFINED(TESSARON_STACK_SIZE) ? TESSARON_STACK_SIZE : 0x2000;
PHDRS {
  code PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
}
SECTIONS {
  .text 0 : AT(0) { *(.startup) *(.text .text.*) } :code
  __code_end = .;
  __data_paragraph = (LOADADDR(.text) + SIZEOF(.text) + 15) / 16;
  .rodata 0x10 : AT(__data_paragraph * 16 + 0x10) { *(.rodata .rodata.*) } :data
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*) .init_array .ctors))
    __init_array_end = .;
  } :data
  .data : { *(.data .data.*) } :data
  .bss (NOLOAD) : ALIGN(4) {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } :data
  .noinit (NOLOAD) : { *(.noinit .noinit.*) } :data
  __data_end = .;
  .stack (NOLOAD) : ALIGN(16) { . += STACK_SIZE; } :data
  __stack_top = .;
  /* What the program needs from its program segment prefix on, in
     paragraphs and in KB (two digits, for the start-up's refusal). */
  __stack_paragraphs = (__stack_top + 15) / 16;
  __paragraphs_from_code = __data_paragraph + __stack_paragraphs;
  __needed_paragraphs = 0x10 + __paragraphs_from_code;
  __needed_kb = (__needed_paragraphs + 63) / 64;
  __needed_kb_tens = 0x30 + __needed_kb / 10;
  __needed_kb_ones = 0x30 + __needed_kb % 10;
  /* Named so that --orphan-handling=error passes them (lld 14 counts them). */
  .symtab 0 : { *(.symtab) }
  .strtab 0 : { *(.strtab) }
  .shstrtab 0 : { *(.shstrtab) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.dtors) *(.fini_array*) }
}
ASSERT(__code_end <= 0x10000, "TPROBE.EXE's code outgrows its 64 KB segment")
ASSERT(__stack_top <= 0xFFF0, "TPROBE.EXE's data and stack outgrow their 64 KB segment")
ASSERT(__needed_kb >= 10 && __needed_kb <= 99, "the start-up's refusal says the memory needed in two digits")
