// The host's texts for a refused write, as the cashier reads them (kDiskFullText and
// kDatabaseInUseText in the host's SQL layer).
export const DISK_FULL_TEXT = "Le disque est plein : rien n'a été enregistré. Libérez de l'espace puis réessayez.";
export const DATABASE_IN_USE_TEXT =
  "Les données sont utilisées par un autre programme : rien n'a été enregistré. Réessayez dans un instant.";
