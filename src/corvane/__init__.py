"""corvane: program generation for the sequencer of a multi-channel signal
generator and digitiser.

``corvane.kelvo`` is the kernel tool chain (kernel source to program text);
``corvane.compiler`` is the builder tool chain and the program-text assembler.
"""
