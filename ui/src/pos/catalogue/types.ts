// Shapes of the point-of-sale catalogue. CartItem copies every CatalogItem field into the stored
// cart JSON, so these field names are a stored format.

/** One choosable option of a configurable product. */
export interface MenuOption {
  id: string;
  name: string;
  priceAdjustment: number;
}

/** One option group of a configurable product. */
export interface MenuGroup {
  id: string;
  name: string;
  required: boolean;
  minChoices: number;
  maxChoices: number;
  options: MenuOption[];
}

export interface ServiceProfessional {
  id: string;
  name: string;
}

/** The bookable service of a variant. */
export interface ServiceConfig {
  id: string;
  durationMinutes: number | null;
  bufferMinutes: number | null;
  professionals: ServiceProfessional[];
}

/** One sellable line: a live variant of an active product, or an active product without live variant. */
export interface CatalogItem {
  id: string;
  productId: string;
  variantId: string | null;
  companyId: string | null;
  productTitle: string;
  variantTitle: string;
  title: string;
  description: string | null;
  price: number;
  sku: string | null;
  barcode: string | null;
  imageSrc: string | null;
  followStock: boolean;
  stockQuantity: number | null;
  productType: string | null;
  menus: MenuGroup[];
  service: ServiceConfig | null;
}

/** A collection as the chips read it; `productsCount` counts the collection's own products only. */
export interface CollectionRecord {
  id: string;
  title: string;
  parentId: string | null;
  imageUrl: string | null;
  productsCount: number;
}

/** The products view's tile for a product and its variants. */
export interface CatalogProductGroup {
  productId: string;
  title: string;
  imageSrc: string | null;
  minPrice: number;
  followStock: boolean;
  stockQuantity: number | null;
  variants: CatalogItem[];
}

export interface CatalogueQuery {
  search: string;
  shopId?: string | null;
  collectionId?: string | null;
}
