"""The builder tool chain and the program-text assembler."""
