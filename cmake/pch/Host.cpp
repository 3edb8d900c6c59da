// The translation unit that carries a family's precompiled header; every
// other target of the family reuses the header compiled here.
